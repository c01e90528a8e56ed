// @vitest-environment node
// (Node's Blob hands out its bytes; jsdom's cannot.)
import { describe, expect, it } from "vitest";
import { isPngOrJpeg, refusedImagesText } from "./imageBytes";

const PNG_HEAD = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13];
const JPEG_HEAD = [0xff, 0xd8, 0xff, 0xe0, 0, 16];
const blob = (bytes: number[] | string, type: string) =>
  new Blob([typeof bytes === "string" ? bytes : new Uint8Array(bytes)], { type });

describe("isPngOrJpeg", () => {
  it.each([
    ["a PNG", blob(PNG_HEAD, "image/png"), true],
    ["a JPEG", blob(JPEG_HEAD, "image/jpeg"), true],
    ["a JPEG named .png (the bytes decide the kind)", blob(JPEG_HEAD, "image/png"), true],
    ["text renamed to .png", blob("not an image at all", "image/png"), false],
    ["a PNG cut after four bytes", blob(PNG_HEAD.slice(0, 4), "image/png"), false],
    ["an empty file", blob([], "image/jpeg"), false],
    ["a real PNG of a type other than PNG or JPEG", blob(PNG_HEAD, "image/webp"), false],
  ])("%s", async (_, file, expected) => {
    expect(await isPngOrJpeg(file)).toBe(expected);
  });
});

describe("refusedImagesText", () => {
  it("names the refused files, and falls back to the general text without names", () => {
    expect(refusedImagesText(["notes.txt"])).toBe("Not a PNG or JPG image: notes.txt. Only PNG or JPG images are supported.");
    expect(refusedImagesText(["a.txt", "", "b.pdf"])).toBe(
      "Not a PNG or JPG image: a.txt, b.pdf. Only PNG or JPG images are supported.",
    );
    expect(refusedImagesText([""])).toBe("Only PNG or JPG images are supported.");
  });
});
