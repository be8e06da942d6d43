// The little of Node.js the tests use (the project carries no Node type package).
declare module 'node:fs' {
  export function readFileSync(path: string | URL, encoding: 'utf8'): string;
}
declare const process: { env: Record<string, string | undefined> };
