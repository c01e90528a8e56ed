// A row above the whole interface (the notice after a reload) pushes the page down; the layers
// that cover the page are placed in the window, so they are told its height to begin below it.

/** The custom property such a row sets on the document to its height while it shows. */
export const TOP_ROW_PROPERTY = "--top-row-height";

/** The top of a layer over the page (a dialog, the image viewer): below that row, so that it covers none of their controls. */
export const LAYER_TOP = "top-[var(--top-row-height,0px)]";
