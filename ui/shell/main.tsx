import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { FirstScreen } from "./FirstScreen";
import "./index.css";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <FirstScreen />
  </StrictMode>,
);
