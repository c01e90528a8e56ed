// A page of kit components for the browser tests; never part of the product bundle.
import { Save, Settings } from "lucide-react";
import { StrictMode, useRef, useState } from "react";
import { createRoot } from "react-dom/client";
import { applyFontFamily, FONT_FAMILIES } from "../shell/appearance";
import { I18nProvider } from "../shell/i18n/i18n";
import { Badge, Button, Card, Field, Input, Modal, Notice, PageSkeleton, Popover, Segmented, Switch } from "../shell/kit";
import "../shell/index.css";

export const TOKENS = [
  "app", "surface", "elevated", "hover", "sidebar", "line", "fg", "fg-secondary", "fg-muted",
  "on-accent", "primary", "accent", "accent-subtle", "bull", "bull-subtle", "bear", "bear-subtle",
];

// Spelled out so the stylesheet carries every swatch class.
const SWATCHES: Record<string, string> = {
  app: "bg-app", surface: "bg-surface", elevated: "bg-elevated", hover: "bg-hover", sidebar: "bg-sidebar",
  line: "bg-line", fg: "bg-fg", "fg-secondary": "bg-fg-secondary", "fg-muted": "bg-fg-muted",
  "on-accent": "bg-on-accent", primary: "bg-primary", accent: "bg-accent", "accent-subtle": "bg-accent-subtle",
  bull: "bg-bull", "bull-subtle": "bg-bull-subtle", bear: "bg-bear", "bear-subtle": "bg-bear-subtle",
};

function ModalDemo() {
  const [modal, setModal] = useState(false);
  const [popover, setPopover] = useState(false);
  const [inner, setInner] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  const innerAnchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <Button id="open-modal" onClick={() => setModal(true)}>Open modal</Button>
      {modal && (
        <Modal title="Gallery dialog" subtitle="A dialog" icon={Settings} onClose={() => setModal(false)} footer={<Button>Footer</Button>}>
          <Button id="open-popover" ref={anchor} onClick={() => setPopover((v) => !v)}>Open popover</Button>
          {popover && (
            <Popover anchor={anchor} onClose={() => setPopover(false)}>
              <div id="outer-popover">
                <p>Outer popover</p>
                <Button id="open-inner" ref={innerAnchor} onClick={() => setInner(true)}>Open inner</Button>
                {inner && (
                  <Popover anchor={innerAnchor} onClose={() => setInner(false)}>
                    <div id="inner-popover">Inner popover</div>
                  </Popover>
                )}
              </div>
            </Popover>
          )}
        </Modal>
      )}
    </>
  );
}

/** A button that opens a popover of the given size; `className` places the button. */
function PopoverDemo({ name, className, size, text }: { name: string; className?: string; size: string; text: string }) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <div className={className}>
      <Button id={`${name}-anchor`} size="sm" ref={anchor} onClick={() => setOpen(true)}>{text}</Button>
      {open && (
        <Popover anchor={anchor} onClose={() => setOpen(false)}>
          <div id={`${name}-popover`} className={size}>{text}</div>
        </Popover>
      )}
    </div>
  );
}

function Gallery() {
  const [on, setOn] = useState(false);
  const [choice, setChoice] = useState("H1");
  return (
    <main className="flex h-full flex-col gap-4 overflow-y-auto p-6">
      <div className="flex flex-wrap gap-2">
        <Button id="loading-button" variant="primary" icon={Save} loading>Saving</Button>
        <Button variant="danger">Danger</Button>
        <Badge tone="bull">Win</Badge>
        <Badge tone="bear">Loss</Badge>
      </div>
      <ModalDemo />
      <PopoverDemo name="bottom" className="fixed right-4 bottom-2 z-10" size="h-40 w-72" text="Placed above" />
      <Card title="Card">
        <Field label="Entry">
          <Input invalid placeholder="1.08000" />
        </Field>
        <Notice tone="info">Info</Notice>
        <Segmented options={["H1", "H4", "D1"]} value={choice} onChange={setChoice} label="Timeframe" disabled={(o) => (o === "D1" ? "Not yet" : false)} />
        <Switch on={on} onChange={setOn} label="Lock" />
      </Card>
      <div className="flex gap-2">
        {FONT_FAMILIES.map((font) => (
          <Button key={font} size="xs" data-font={font} onClick={() => applyFontFamily(font).catch(console.error)}>
            {font}
          </Button>
        ))}
      </div>
      <div id="dark-probe" className="text-fg dark:text-primary">Dark variant probe</div>
      <div className="flex flex-wrap gap-1">
        {TOKENS.map((token) => (
          <div key={token} data-token={token} className={`h-6 w-6 rounded ${SWATCHES[token]}`} />
        ))}
      </div>
      {/* Taller than the window: the page has to scroll to show it whole below its anchor. */}
      <PopoverDemo name="tall" size="h-[600px] w-72" text="Tall popover" />
      <PageSkeleton layout="dashboard" />
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <I18nProvider>
      <Gallery />
    </I18nProvider>
  </StrictMode>,
);
