/**
 * Command arguments already written as JSON: built ahead of time, or in
 * slices. A large body goes as a Blob: the page hands a text body to the
 * network in one piece of work that grows with its size, a Blob's bytes are
 * made as its parts are added.
 */
export class JsonArgs {
  constructor(readonly body: string | Blob) {}
}
