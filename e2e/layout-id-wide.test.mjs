// Every page, dialog and panel in Indonesian at the usual window (1440 × 900), at each text size.
import { layoutSuite } from "./support/layout-suite.mjs";
import { WINDOW } from "./support/layout.mjs";

layoutSuite({ language: "id", window: WINDOW });
