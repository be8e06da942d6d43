// Copying the panel's screenshot to the clipboard, as a PNG image another program can paste (the
// capture itself is WebP, which few programs take). The page's own clipboard does it: the
// button's click is the user's gesture it asks for. The image is the preview the panel shows,
// which for a screenshot is the whole capture.
async function asPng(url: string): Promise<Blob> {
  const image = new Image();
  image.src = url;
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  canvas.getContext('2d')!.drawImage(image, 0, 0);
  return new Promise((resolve, reject) =>
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the picture could not be encoded'))), 'image/png'),
  );
}

// Null once copied; else the plain reason.
export async function copyImage(url: string): Promise<string | null> {
  const clipboard = globalThis.navigator?.clipboard;
  if (!clipboard?.write || typeof ClipboardItem === 'undefined') return 'This system offers no clipboard for images.';
  try {
    // The item takes the PNG as a promise, so the write starts within the click's gesture.
    await clipboard.write([new ClipboardItem({ 'image/png': asPng(url) })]);
    return null;
  } catch (thrown) {
    return `The image could not be copied: ${thrown instanceof Error ? thrown.message : String(thrown)}`;
  }
}
