// The name of one status item, unique in the process unless a caller picks the same one twice.
#pragma once

#include <string>
#include <string_view>

namespace glimbar {

class TrayIconId {
public:
    TrayIconId() = default;
    explicit TrayIconId(std::string_view id) : id_(id) {}

    const std::string& as_str() const { return id_; }

    friend bool operator==(const TrayIconId& a, const TrayIconId& b) = default;
    friend bool operator==(const TrayIconId& a, std::string_view b) { return a.id_ == b; }

private:
    std::string id_;
};

}  // namespace glimbar
