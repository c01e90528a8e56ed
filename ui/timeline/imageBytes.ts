// Whether a file really holds a PNG or JPEG image, judged by its first bytes:
// the type a browser reports comes from the file name alone.
import { translate } from "../shell/i18n/i18n";
import { imageExtension } from "./api";

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const JPEG_SIGNATURE = [0xff, 0xd8, 0xff];

const startsWith = (bytes: Uint8Array, signature: readonly number[]): boolean =>
  bytes.length >= signature.length && signature.every((byte, i) => bytes[i] === byte);

/** The image kind its bytes show, or null when they are neither PNG nor JPEG. */
export async function imageKindOfBytes(blob: Blob): Promise<"png" | "jpg" | null> {
  const head = new Uint8Array(await blob.slice(0, PNG_SIGNATURE.length).arrayBuffer());
  if (startsWith(head, PNG_SIGNATURE)) return "png";
  if (startsWith(head, JPEG_SIGNATURE)) return "jpg";
  return null;
}

/** A PNG or JPEG by its type and by its bytes; a file that cannot be read is not one. */
export async function isPngOrJpeg(blob: Blob): Promise<boolean> {
  if (imageExtension(blob.type) === null) return false;
  try {
    return (await imageKindOfBytes(blob)) !== null;
  } catch {
    return false;
  }
}

/** The refusal naming the files; without names (a paste) the general one. */
export function refusedImagesText(names: readonly string[]): string {
  const named = names.filter((name) => name !== "");
  return named.length > 0 ? translate("upload.notImage", { names: named.join(", ") }) : translate("upload.onlyPngJpg");
}
