/**
 * Command arguments already written as JSON: built ahead of time, or in
 * slices. A large body goes as a Blob where the host takes one: the page hands
 * a text body to the network in one piece of work that grows with its size,
 * a Blob's bytes are made as its parts are added.
 */
export class JsonArgs {
  constructor(readonly body: string | Blob) {}
}

// The desktop window's web view crashes on a Blob body sent to the host's
// command scheme: there bodies stay texts.
export const blobBodies = (): boolean => typeof location === "undefined" || location.protocol !== "fernquill:";
