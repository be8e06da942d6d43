// What a link of the program's own scheme asks the main page to do. The native side passes on
// any link that begins "mivor://"; this table decides what it means:
//
//   mivor://settings                          the settings
//   mivor://shortcuts, mivor://settings/shortcuts   the keyboard shortcuts
//   mivor://sign-in                           the sign-in form
//   mivor://share/ID, mivor://mivo/ID         a recording shared in this session
//
// Anything else is answered with a plain message naming the link; a link never starts a capture.
import type { PageRequest } from './requests';

const SCHEME = 'mivor://';
// Share ids as the service makes them.
const SHARE_ID = /^[A-Za-z0-9_-]{1,128}$/;
const SHOWN_LENGTH = 200;

function shown(url: string): string {
  const flat = url.replace(/[\u0000-\u001f\u007f]/g, ' ');
  return flat.length > SHOWN_LENGTH ? `${flat.slice(0, SHOWN_LENGTH - 1)}…` : flat;
}

export function cannotOpen(url: string): PageRequest {
  return { kind: 'notice', text: `This link can’t be opened by this version of Mivor: ${shown(url)}` };
}

// The link's path segments, without query and fragment, trailing slashes ignored.
function segments(url: string): string[] | null {
  if (!url.startsWith(SCHEME)) return null;
  const rest = url.slice(SCHEME.length).split(/[?#]/, 1)[0]!;
  const parts = rest.split('/');
  while (parts.length > 1 && parts[parts.length - 1] === '') parts.pop();
  try {
    return parts.map((part) => decodeURIComponent(part));
  } catch {
    return null;
  }
}

export function routeLink(url: string): PageRequest {
  const path = segments(url);
  if (!path) return cannotOpen(url);
  const [head = '', ...tail] = path;
  const place = head.toLowerCase();
  if (tail.length === 0) {
    if (place === 'settings') return { kind: 'open-settings', section: 'settings' };
    if (place === 'shortcuts') return { kind: 'open-settings', section: 'shortcuts' };
    if (place === 'sign-in') return { kind: 'sign-in' };
  }
  if (place === 'settings' && tail.length === 1 && tail[0]!.toLowerCase() === 'shortcuts')
    return { kind: 'open-settings', section: 'shortcuts' };
  if ((place === 'share' || place === 'mivo') && tail.length === 1 && SHARE_ID.test(tail[0]!))
    return { kind: 'open-share', shareId: tail[0]!, action: 'details', previewUrl: null };
  return cannotOpen(url);
}
