// The language read of the start, asked before the dictionaries are evaluated.
import { getSetting } from "../../journal/db";
import { earlyRead } from "../start/earlyRead";

export const languageAtStart = earlyRead(() => getSetting("language"));
