import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { routeOf } from '../src/router';
import { isSeeThrough } from '../src/views/seeThrough';

// The head script of index.html that marks a floating window's page before its first paint, run
// on a document of its own at `url`: whether it marked the page see-through.
const headScript = (() => {
  const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
  const scripts = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1] ?? '');
  const marking = scripts.filter((text) => text.includes("'see-through'"));
  if (marking.length !== 1) throw new Error(`index.html holds ${marking.length} scripts that mark see-through pages`);
  return marking[0] ?? '';
})();

function markedByTheHead(url: URL): boolean {
  const classes = new Set<string>();
  const document = { documentElement: { classList: { add: (name: string) => classes.add(name) } } };
  new Function('document', 'location', headScript)(document, { search: url.search, hash: url.hash });
  return classes.has('see-through');
}

describe('the head script of index.html', () => {
  it.each([
    'index.html',
    'index.html?validation=blank',
    'index.html?debugger=1',
    'index.html#/camera-overlay',
    'index.html#/recorder-controls',
    'index.html#/elsewhere',
    'index.html?overlay=post-capture',
    'index.html?overlay=capture-launcher',
    'index.html?overlay=window-picker&requestId=r1&purpose=meeting',
    'index.html?overlay=region&monitorX=0&monitorY=0&monitorW=1920&monitorH=1080&scale=1&confirm=1',
    'index.html?overlay=monitor&id=m&index=1&count=2&purpose=record',
    'index.html?overlay=nonesuch',
    'index.html?overlay=',
    'index.html?overlay=region#/camera-overlay',
    'index.html?overlay=nonesuch#/recorder-controls',
  ])('marks %s as the views do', (text) => {
    const url = new URL(text, 'mivor-app://localhost/');
    expect(markedByTheHead(url)).toBe(isSeeThrough(routeOf(url.search, url.hash)));
  });

  it('marks the floating windows and leaves the main window and the debugger opaque', () => {
    const marked = (text: string) => markedByTheHead(new URL(text, 'mivor-app://localhost/'));
    expect(marked('index.html?overlay=region')).toBe(true);
    expect(marked('index.html#/recorder-controls')).toBe(true);
    expect(marked('index.html')).toBe(false);
    expect(marked('index.html?debugger=1')).toBe(false);
  });
});
