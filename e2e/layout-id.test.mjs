// Every page, dialog and panel in Indonesian at the smallest window (1200 × 760), at each text size.
import { layoutSuite } from "./support/layout-suite.mjs";
import { MIN_WINDOW } from "./support/layout.mjs";

layoutSuite({ language: "id", window: MIN_WINDOW });
