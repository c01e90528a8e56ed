/** Resolves after `ms`; awaited beside real work so a busy state stays visible. */
export const wait = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));
