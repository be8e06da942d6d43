import { describe, expect, it } from 'vitest';
import { routeOf } from '../src/router';

const url = (text: string) => {
  const u = new URL(text, 'mivor-app://localhost/');
  return routeOf(u.search, u.hash);
};

describe('routeOf', () => {
  it.each([
    ['index.html', { view: 'main', blank: false }],
    ['index.html?validation=blank', { view: 'main', blank: true }],
    ['index.html?validation=other', { view: 'main', blank: false }],
    ['index.html#/camera-overlay', { view: 'camera-overlay' }],
    ['index.html#/recorder-controls', { view: 'recorder-controls' }],
    ['index.html?overlay=post-capture', { view: 'post-capture' }],
    ['index.html?overlay=capture-launcher', { view: 'capture-launcher' }],
    ['index.html?debugger=1', { view: 'debugger' }],
    ['index.html?debugger=0', { view: 'main', blank: false }],
    ['index.html?overlay=nonesuch', { view: 'unknown', overlay: 'nonesuch' }],
  ])('%s', (text, route) => {
    expect(url(text)).toEqual(route);
  });

  it('reads the window picker request id, and only "meeting" makes a meeting pick', () => {
    expect(url('index.html?overlay=window-picker&requestId=req-7&purpose=meeting')).toEqual({
      view: 'window-picker',
      requestId: 'req-7',
      purpose: 'meeting',
    });
    for (const purpose of ['capture', 'video', 'Meeting', ''])
      expect(url(`index.html?overlay=window-picker&requestId=r&purpose=${purpose}`)).toMatchObject({ purpose: 'capture' });
    expect(url('index.html?overlay=window-picker')).toMatchObject({ requestId: '', purpose: 'capture' });
  });

  it('reads the region overlay geometry as numbers, negative origins included', () => {
    expect(url('index.html?overlay=region&monitorX=-1920&monitorY=0&monitorW=1920&monitorH=1080&scale=2&confirm=1')).toEqual({
      view: 'region',
      monitorX: -1920,
      monitorY: 0,
      monitorW: 1920,
      monitorH: 1080,
      scale: 2,
      confirm: '1',
    });
    const partial = url('index.html?overlay=region&monitorX=abc');
    expect(partial).toMatchObject({ view: 'region', confirm: '' });
    expect(Number.isNaN((partial as { monitorX: number }).monitorX)).toBe(true);
  });

  it('gives the monitor overlay index and count 1 when absent', () => {
    expect(url('index.html?overlay=monitor&id=69')).toEqual({ view: 'monitor', id: '69', index: 1, count: 1, purpose: '' });
    expect(url('index.html?overlay=monitor&id=70&index=2&count=3&purpose=video')).toEqual({
      view: 'monitor',
      id: '70',
      index: 2,
      count: 3,
      purpose: 'video',
    });
  });

  it('lets the fragment win over the query', () => {
    expect(url('index.html?overlay=post-capture#/camera-overlay')).toEqual({ view: 'camera-overlay' });
  });
});
