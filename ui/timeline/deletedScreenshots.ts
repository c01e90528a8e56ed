// Screenshots deleted while this page runs. An answer or save that ends after
// its screenshot was deleted is dropped before it sends anything: its rows are
// gone and the journal would refuse them.
const deleted = new Set<number>();

export function noteScreenshotDeleted(id: number): void {
  deleted.add(id);
}

export function isScreenshotDeleted(id: number): boolean {
  return deleted.has(id);
}
