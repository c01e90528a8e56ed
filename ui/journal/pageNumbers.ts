// The page buttons of the journal's pagination.

export type PageItem = number | "gap";

/** 1, the last page and the current page with its neighbours, with a gap marker where numbers are skipped. */
export function pageNumbers(current: number, count: number): PageItem[] {
  const pages = [...new Set([1, count, current - 1, current, current + 1])]
    .filter((n) => n >= 1 && n <= count)
    .sort((a, b) => a - b);
  const items: PageItem[] = [];
  pages.forEach((n, i) => {
    if (i > 0 && n - pages[i - 1] > 1) items.push("gap");
    items.push(n);
  });
  return items;
}

export const PAGE_SIZES = [10, 25, 50, 100] as const;

/** The stored page size when it is one of the offered sizes. */
export function storedPageSize(stored: string | null): number | null {
  const n = Number(stored);
  return (PAGE_SIZES as readonly number[]).includes(n) ? n : null;
}
