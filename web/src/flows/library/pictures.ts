// Screenshots the library keeps: the picture itself in the page's IndexedDB (one object store, keyed
// by the library entry's id), since the index in local storage is small text and no command writes
// a picture file. A record that does not parse is removed when met, so it is never listed.
import { z } from 'zod';

const DATABASE = 'mivor-library';
const STORE = 'pictures';

export const Picture = z.object({
  id: z.string().min(1),
  contentType: z.string().min(1),
  width: z.number().int().positive().nullable(),
  height: z.number().int().positive().nullable(),
  bytes: z.instanceof(ArrayBuffer),
});
export type Picture = z.infer<typeof Picture>;

export interface PictureStore {
  // Null when stored; else the reason.
  put(picture: Picture): Promise<string | null>;
  // Null when there is none, or the record was broken (and is removed).
  get(id: string): Promise<Picture | null>;
  remove(id: string): Promise<void>;
}

const done = <T>(request: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('the picture store failed'));
  });

const message = (thrown: unknown) => (thrown instanceof Error ? thrown.message : String(thrown));

export function openPictureStore(factory: IDBFactory = globalThis.indexedDB): PictureStore {
  let opened: Promise<IDBDatabase> | null = null;
  const database = () => {
    opened ??= (() => {
      const request = factory.open(DATABASE, 1);
      request.onupgradeneeded = () => request.result.createObjectStore(STORE, { keyPath: 'id' });
      return done(request);
    })();
    return opened;
  };
  const store = async (mode: IDBTransactionMode) => (await database()).transaction(STORE, mode).objectStore(STORE);

  return {
    async put(picture) {
      try {
        await done((await store('readwrite')).put(picture));
        return null;
      } catch (thrown) {
        return message(thrown);
      }
    },
    async get(id) {
      try {
        const parsed = Picture.safeParse(await done((await store('readonly')).get(id)));
        if (parsed.success && parsed.data.id === id) return parsed.data;
        await done((await store('readwrite')).delete(id));
      } catch (thrown) {
        console.warn(`[library] the picture ${id} could not be read: ${message(thrown)}`);
      }
      return null;
    },
    async remove(id) {
      try {
        await done((await store('readwrite')).delete(id));
      } catch (thrown) {
        console.warn(`[library] the picture ${id} could not be removed: ${message(thrown)}`);
      }
    },
  };
}

// The bytes behind a data URL (the screenshot as the capture hands it over).
export async function bytesOfUrl(url: string): Promise<ArrayBuffer> {
  return (await fetch(url)).arrayBuffer();
}

const extensions: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' };
export const extensionOf = (contentType: string) => extensions[contentType] ?? 'png';

// A picture's size in pixels read from the picture itself (the capture does not always say);
// null where it cannot be decoded.
export async function pixelsOf(bytes: ArrayBuffer, contentType: string): Promise<{ width: number; height: number } | null> {
  if (typeof createImageBitmap !== 'function') return null;
  try {
    const bitmap = await createImageBitmap(new Blob([bytes], { type: contentType }));
    const pixels = { width: bitmap.width, height: bitmap.height };
    bitmap.close();
    return pixels;
  } catch {
    return null;
  }
}
