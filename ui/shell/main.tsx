import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createHashRouter, RouterProvider } from "react-router";
import { AccountProvider, startSessionRead } from "../account/AccountProvider";
import { applyStoredAppearance } from "./appearance";
import { I18nProvider } from "./i18n/i18n";
import { DbGate } from "./start/DbGate";
import { RootErrorBoundary } from "./start/RootErrorBoundary";
import { ROUTES } from "./start/routes";
import "./index.css";

// The route lives in the fragment, so a reload keeps the page.
const router = createHashRouter(ROUTES);

// The theme read is the first use of the journal: it loads and migrates it.
void applyStoredAppearance();
// The session does not wait for the journal: both are read at once.
startSessionRead();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RootErrorBoundary>
      <I18nProvider>
        <DbGate>
          <AccountProvider>
            <RouterProvider router={router} />
          </AccountProvider>
        </DbGate>
      </I18nProvider>
    </RootErrorBoundary>
  </StrictMode>,
);
