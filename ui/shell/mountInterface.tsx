// The interface itself: the router over hash history and the providers above
// it, rendered into the element "root". Loaded by the entry (main.tsx) once it
// has sent the start's reads.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createHashRouter, RouterProvider } from "react-router";
import { AccountProvider } from "../account/AccountProvider";
import { I18nProvider } from "./i18n/i18n";
import { DbGate } from "./start/DbGate";
import { JournalReplacedNotice, JournalReplacedOverlay } from "./start/JournalReplaced";
import { RootErrorBoundary } from "./start/RootErrorBoundary";
import { ROUTES } from "./start/routes";
import { watchTyping } from "./typing";

// The route lives in the fragment, so a reload keeps the page.
const router = createHashRouter(ROUTES);

// A reload for a replaced journal says whether typing was lost with it.
watchTyping();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RootErrorBoundary>
      <I18nProvider>
        <div className="flex h-full flex-col">
          <JournalReplacedNotice />
          <div className="min-h-0 flex-1">
            <DbGate>
              <AccountProvider>
                <RouterProvider router={router} />
              </AccountProvider>
            </DbGate>
          </div>
        </div>
        <JournalReplacedOverlay />
      </I18nProvider>
    </RootErrorBoundary>
  </StrictMode>,
);
