import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { getSetting, setSetting } from "../../journal/db";
import {
  applyFontFamily,
  applyFontWeight,
  applyTheme,
  applyUiZoom,
  FONT_FAMILIES,
  FONT_LABELS,
  FONT_STACKS,
  FONT_WEIGHTS,
  isFontFamily,
  isFontWeight,
  isUiZoom,
  THEMES,
  UI_ZOOMS,
  type FontFamily,
  type FontWeight,
  type UiZoom,
} from "../appearance";
import { fmtDate, fmtDecimal } from "../format";
import { LANGUAGES, useT, type Locale } from "../i18n/i18n";
import { Card, CardSkeleton, Segmented, Select } from "../kit";
import { ReadOnlyValue, SettingsRow } from "./SettingsRow";

const save = (key: string, value: string) =>
  setSetting(key, value).catch((error) => console.error(`Failed to save ${key}`, error));
const logged = (what: string) => (error: unknown) => console.error(`Failed to apply ${what}`, error);

const SAMPLE_NUMBER = 1234.56;
const SAMPLE_DATE = new Date(2026, 9, 23);

export function DisplaySettingsCard() {
  const { t, locale, setLocale } = useT();
  const [loading, setLoading] = useState(true);
  const [theme, setTheme] = useState("system");
  const [font, setFont] = useState<FontFamily>("inter");
  const [zoom, setZoom] = useState<UiZoom>("1");
  const [weight, setWeight] = useState<FontWeight>("normal");
  const fontBox = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    const read = (key: string, use: (value: string | null) => void) =>
      getSetting(key).then(
        (value) => live && use(value),
        (error) => console.error(`Failed to load ${key}`, error),
      );
    Promise.all([
      read("theme", (value) => value && setTheme(value)),
      read("font_family", (value) => isFontFamily(value) && setFont(value)),
      read("ui_zoom", (value) => isUiZoom(value) && setZoom(value)),
      read("font_weight", (value) => isFontWeight(value) && setWeight(value)),
    ]).then(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, []);

  // The closed drop-down shows the chosen font in that font (inline styles are barred).
  useLayoutEffect(() => {
    fontBox.current?.querySelector("select")?.style.setProperty("font-family", FONT_STACKS[font]);
  });

  if (loading) return <CardSkeleton rows={5} />;

  const fontOptionLabel = (option: FontFamily, index: number) =>
    index === 0 ? t("settings.fontDefault", { font: FONT_LABELS[option] }) : FONT_LABELS[option];

  return (
    <Card title={t("settings.display")}>
      <SettingsRow title={t("settings.language")} desc={t("settings.languageDesc")}>
        <Select
          aria-label={t("settings.language")}
          value={locale}
          onChange={(event) => setLocale(event.target.value as Locale)}
        >
          {LANGUAGES.map((language) => (
            <option key={language.code} value={language.code}>
              {language.label}
            </option>
          ))}
        </Select>
      </SettingsRow>
      <SettingsRow title={t("settings.theme")}>
        <Segmented
          options={THEMES}
          value={theme as (typeof THEMES)[number]}
          label={t("settings.theme")}
          format={(option) => t(`settings.theme.${option}`)}
          onChange={(value) => {
            setTheme(value);
            applyTheme(value);
            save("theme", value);
          }}
        />
      </SettingsRow>
      <SettingsRow title={t("settings.font")} desc={t("settings.fontDesc")}>
        <div ref={fontBox} className="w-full">
        <Select
          aria-label={t("settings.font")}
          value={font}
          data-font={font}
          onChange={(event) => {
            const value = event.target.value as FontFamily;
            setFont(value);
            applyFontFamily(value).catch(logged("font"));
            save("font_family", value);
          }}
        >
          {FONT_FAMILIES.map((option, index) => (
            <option
              key={option}
              value={option}
              ref={(element) => element?.style.setProperty("font-family", FONT_STACKS[option])}
            >
              {fontOptionLabel(option, index)}
            </option>
          ))}
        </Select>
        </div>
      </SettingsRow>
      <SettingsRow title={t("settings.fontWeight")} desc={t("settings.fontWeightDesc")}>
        <Segmented
          options={FONT_WEIGHTS}
          value={weight}
          label={t("settings.fontWeight")}
          format={(option) => t(`settings.fontWeight.${option}`)}
          onChange={(value) => {
            setWeight(value);
            applyFontWeight(value);
            save("font_weight", value);
          }}
        />
      </SettingsRow>
      <SettingsRow title={t("settings.textSize")} desc={t("settings.textSizeDesc")}>
        <Segmented
          options={UI_ZOOMS}
          value={zoom}
          label={t("settings.textSize")}
          format={(option) => t(`settings.textSize.${option}`)}
          onChange={(value) => {
            setZoom(value);
            applyUiZoom(value).catch(logged("zoom"));
            save("ui_zoom", value);
          }}
        />
      </SettingsRow>
      <SettingsRow title={t("settings.numberFormat")} desc={t("settings.followsLanguage")}>
        <ReadOnlyValue>{fmtDecimal(SAMPLE_NUMBER)}</ReadOnlyValue>
      </SettingsRow>
      <SettingsRow title={t("settings.dateFormat")} desc={t("settings.followsLanguage")}>
        <ReadOnlyValue>{fmtDate(SAMPLE_DATE)}</ReadOnlyValue>
      </SettingsRow>
      <SettingsRow title={t("settings.timeFormat")} desc={t("settings.timeFormatDesc")}>
        <ReadOnlyValue>{t("settings.hour24")}</ReadOnlyValue>
      </SettingsRow>
    </Card>
  );
}
