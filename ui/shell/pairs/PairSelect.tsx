import { useT } from "../i18n/i18n";
import { Select } from "../kit/Field";
import { GROUP_LABEL_KEYS, knownPair, PAIR_GROUPS, PAIRS, pairName } from "./catalogue";
import { usePair } from "./PairProvider";

export interface PairSelectProps {
  value: string;
  onChange: (value: string) => void;
  leading?: ReadonlyArray<{ value: string; label: string }>;
  /** The control's name where no field label wraps it. */
  label?: string;
}

export function PairSelect({ value, onChange, leading = [], label }: PairSelectProps) {
  const { t } = useT();
  const { custom } = usePair();
  const leadingValues = new Set(leading.map((option) => option.value));
  // A stored symbol outside the catalogue and the custom list still shows.
  const customCodes = [...new Set([...custom, value])].filter(
    (code) => code !== "" && !knownPair(code) && !leadingValues.has(code),
  );
  return (
    <Select aria-label={label} value={value} onChange={(event) => onChange(event.target.value)}>
      {leading.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
      {PAIR_GROUPS.map((group) => (
        <optgroup key={group} label={t(GROUP_LABEL_KEYS[group])}>
          {PAIRS.filter((entry) => entry.group === group).map(({ code }) => (
            <option key={code} value={code}>
              {code} — {pairName(code)}
            </option>
          ))}
        </optgroup>
      ))}
      {customCodes.length > 0 && (
        <optgroup label={t("pairs.custom")}>
          {customCodes.map((code) => (
            <option key={code} value={code}>
              {code}
            </option>
          ))}
        </optgroup>
      )}
    </Select>
  );
}
