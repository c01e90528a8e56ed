export * from "./catalogue";
export { parsePairList, RECENT_PAIRS_MAX } from "./pairState";
export { PairProvider, usePair, type PairContextValue } from "./PairProvider";
export { PairPicker, MAJORS_SHOWN } from "./PairPicker";
export { PairSelect, type PairSelectProps } from "./PairSelect";
export { SESSIONS, loadActiveSessions, type Session } from "../sessions";
