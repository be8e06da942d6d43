import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));
const release = JSON.parse(readFileSync(here('./package.json'), 'utf8')).version as string;
// The crash-report receiver of the pre-boot guard; a deployment sets its own at build time.
const crashIngest = process.env.MIVOR_CRASH_INGEST || 'https://crash.mivor.example';

// The two classic scripts around the main module are copied as they are (no hash in their names:
// the document and the native side name them), with the build's settings filled in.
function bootScripts(): Plugin {
  const scripts = ['bootstrap-guard.js', 'zod-csp-prelude.js'];
  const fill = (text: string) =>
    text.replaceAll('__MIVOR_CRASH_INGEST__', crashIngest).replaceAll('__MIVOR_RELEASE__', release);
  return {
    name: 'mivor-boot-scripts',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const name = scripts.find((script) => req.url === `/${script}`);
        if (!name) return next();
        res.setHeader('content-type', 'text/javascript');
        res.end(fill(readFileSync(here(`./src/boot/${name}`), 'utf8')));
      });
    },
    generateBundle() {
      for (const name of scripts)
        this.emitFile({ type: 'asset', fileName: name, source: fill(readFileSync(here(`./src/boot/${name}`), 'utf8')) });
    },
  };
}

export default defineConfig({
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  plugins: [bootScripts()],
  build: {
    outDir: process.env.MIVOR_WEB_OUT || 'dist',
    emptyOutDir: true,
    target: 'es2022',
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
  },
  server: { port: 1420, strictPort: true },
  test: { environment: 'node', include: ['test/**/*.test.ts'] },
});
