// Which chosen or dropped files the candle import turns away at once.
const MAX_FILE_BYTES = 300_000_000;

/** Images, videos, PDFs and huge files are never MT5 exports; any other name or type is read. */
export function refusedFile(file: { type: string; size: number }): boolean {
  return (
    file.type.startsWith("image/") || file.type.startsWith("video/") || file.type === "application/pdf" || file.size > MAX_FILE_BYTES
  );
}
