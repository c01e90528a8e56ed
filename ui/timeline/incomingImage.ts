// Turning a paste or a drop into the upload dialog's incoming image.
import type { IncomingImage } from "./chartTimeGuess";

/** The first clipboard file whose type is an image; a paste carries no name, so its time starts at now. */
export function imageFromPaste(data: DataTransfer | null): IncomingImage | null {
  for (const item of data?.items ?? []) {
    if (item.kind !== "file" || !item.type.startsWith("image/")) continue;
    const blob = item.getAsFile();
    if (blob) return { blob };
  }
  return null;
}

/** A dropped or chosen file with its name and modification time; the type is checked by the dialog. */
export function imageFromFile(file: File | undefined | null): IncomingImage | null {
  return file ? { blob: file, fileName: file.name, lastModified: file.lastModified } : null;
}

/** The first dropped file when it is an image. */
export function imageFromDrop(data: DataTransfer | null): IncomingImage | null {
  const file = data?.files[0];
  return file && file.type.startsWith("image/") ? imageFromFile(file) : null;
}
