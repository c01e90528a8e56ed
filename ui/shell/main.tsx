// The entry. The start's reads go out first, before the interface's code is
// evaluated, so the native side opens (and migrates) the journal and reads the
// session meanwhile; then the interface mounts.
import { sessionAtStart } from "../account/sessionRead";
import { applyStoredAppearance } from "./appearance";
import { nameBrowserTab } from "./browserTab";
import { languageAtStart } from "./i18n/languageRead";
import "./index.css";
import { showLoadFailure } from "./start/loadFailure";

// The theme read is the first use of the journal: it loads and migrates it.
void applyStoredAppearance();
languageAtStart.start();
// The session does not wait for the journal: both are read at once.
sessionAtStart.start();

nameBrowserTab();

import("./mountInterface").catch(async (error) => {
  console.error("The interface could not be loaded", error);
  const language = await languageAtStart.take().then(
    (value) => (value === "id" ? "id" : "en"),
    () => "en" as const,
  );
  const root = document.getElementById("root");
  if (root) await showLoadFailure(root, language);
});
