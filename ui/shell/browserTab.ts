// In a browser the tab shows the product's name and icon; the desktop window
// is named by its host, and the page itself keeps an empty title.
import logoUrl from "../../assets/logo-mark.png?url";
import { inWindowHost } from "./bridge";

export function nameBrowserTab(): void {
  if (inWindowHost()) return;
  document.title = "Fern Quill";
  const icon = document.createElement("link");
  icon.rel = "icon";
  icon.type = "image/png";
  icon.href = logoUrl;
  document.head.append(icon);
}
