// The cameras this computer has, as the web view lists them. Without the camera permission the
// names are empty, so each is numbered; a web view without media devices lists none.
export interface Camera {
  id: string;
  label: string;
}

interface DeviceLike {
  kind: string;
  deviceId: string;
  label: string;
}

export function camerasOf(devices: readonly DeviceLike[]): Camera[] {
  return devices
    .filter((d) => d.kind === 'videoinput' && d.deviceId !== '')
    .map((d, i) => ({ id: d.deviceId, label: d.label.trim() || `Camera ${i + 1}` }));
}

export async function listCameras(timeoutMs = 2000): Promise<Camera[]> {
  const media = globalThis.navigator?.mediaDevices;
  if (!media?.enumerateDevices) return [];
  const late = new Promise<DeviceLike[]>((resolve) => setTimeout(() => resolve([]), timeoutMs));
  try {
    return camerasOf(await Promise.race([media.enumerateDevices(), late]));
  } catch {
    return [];
  }
}
