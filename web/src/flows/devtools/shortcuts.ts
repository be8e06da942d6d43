// The developer aids' keys, in every window of ours: Command or Control with Shift and D opens the
// debugger window. Keys are read by their place on the keyboard, so the layout and Shift's case do
// not matter. No key opens the web inspector: any program on the display can send keys, and an
// inspector calls every command the page may call. It opens from the debugger window's button.

export type DeveloperAid = 'debugger';

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function developerAid(key: KeyPress): DeveloperAid | null {
  const { code, ctrlKey: ctrl, metaKey: cmd, shiftKey: shift, altKey: alt } = key;
  if (code === 'KeyD' && shift && !alt && ctrl !== cmd) return 'debugger';
  return null;
}

export interface DeveloperCommands {
  showDebuggerWindow(): Promise<{ ok: boolean; error?: { message: string } }>;
}

// Listens on the window until the answered function is called. A key another handler has taken
// (a shortcut being recorded in the settings) is left alone.
export function installDeveloperShortcuts(target: Window, commands: DeveloperCommands, warn = console.warn): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.repeat) return;
    const aid = developerAid(event);
    if (!aid) return;
    event.preventDefault();
    void commands.showDebuggerWindow().then((result) => {
      if (!result.ok) warn(`[devtools] ${aid}: ${result.error?.message ?? 'failed'}`);
    });
  };
  target.addEventListener('keydown', onKey);
  return () => target.removeEventListener('keydown', onKey);
}
