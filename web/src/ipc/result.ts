// Failures as values: every channel call answers a Result, never throws.

export type ChannelErrorKind =
  // The command ran and answered its own error text.
  | 'command'
  // The call never reached a command (no channel on this page, the request itself failed).
  | 'channel'
  // The command answered something that does not have the expected shape.
  | 'answer';

export interface ChannelError {
  kind: ChannelErrorKind;
  command: string;
  message: string;
}

export type Result<T> = { ok: true; value: T } | { ok: false; error: ChannelError };

export const ok = <T>(value: T): Result<T> => ({ ok: true, value });

export const fail = <T = never>(kind: ChannelErrorKind, command: string, message: string): Result<T> => ({
  ok: false,
  error: { kind, command, message },
});

// What a status line shows for a failure.
export function describe(error: ChannelError): string {
  switch (error.kind) {
    case 'command':
      return error.message;
    case 'channel':
      return `${error.command}: the program did not answer (${error.message})`;
    case 'answer':
      return `${error.command}: unexpected answer (${error.message})`;
  }
}
