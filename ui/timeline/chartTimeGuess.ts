// Where an incoming chart image's time most likely comes from.
import { chartTimeFromFileName, toLocalIso, type ChartTime } from "../shell/chartTime";

export type ChartTimeOrigin = "fileName" | "modified" | "now";

export interface ChartTimeGuess {
  chartTime: ChartTime;
  origin: ChartTimeOrigin;
}

/** A pasted image has only `blob`; a dropped or chosen file also a name and a modification time. */
export interface IncomingImage {
  blob: Blob;
  fileName?: string;
  lastModified?: number;
}

/** Takes an incoming image or just its name and modification time. */
export function chartTimeGuess(
  image: Partial<IncomingImage>,
  now: Date = new Date(),
): ChartTimeGuess {
  if (image.fileName) {
    const fromName = chartTimeFromFileName(image.fileName);
    if (fromName) return { chartTime: fromName, origin: "fileName" };
  }
  if (image.lastModified) return { chartTime: toLocalIso(new Date(image.lastModified)), origin: "modified" };
  return { chartTime: toLocalIso(now), origin: "now" };
}
