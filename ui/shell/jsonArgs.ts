/** Command arguments already written as JSON text: built ahead of time, or in slices. */
export class JsonArgs {
  constructor(readonly text: string) {}
}
