// The general helpers as one record, as the interface calls them (`utils.prettyDate(...)`).
// Each concern lives in its own module under ./format.

import { prettyDate, prettyTimeStamp, formatDate, subtractDays, stringToDate, dateToString, generateTestEmail } from "./format/dates";
import { prettyFileSize, prettyNumber, prettyCurrency, prettyUnit, formatNumber, getCurrencySymbol } from "./format/numbers";
import { deepMerge } from "./format/objects";
import { isCurrentPath, isPartOfCurrentPath } from "./format/paths";
import { randomString, generateRandomEmail, nanoid, generateSequence } from "./format/random";
import {
  prettyText,
  capitalizeFirstLetter,
  generateExcerpt,
  toKebabCase,
  generateSlug,
  convertToCsv,
  changeFormat,
  truncate,
  get2FirstLettersFromString,
  summarizeItems,
  decodeUrlText,
  splitAndReplace,
} from "./format/text";
import { getDomainFromEmail, isValidString, isValidEmail, isValidUrl, isValidDate } from "./format/validation";
import { currencyTable } from "./currency-table";

export type { PrettyDateOptions } from "./format/dates";
export type { PrettyTextOptions } from "./format/text";

export const utils = {
  prettyDate,
  prettyTimeStamp,
  prettyText,
  prettyFileSize,
  isCurrentPath,
  isPartOfCurrentPath,
  capitalizeFirstLetter,
  generateExcerpt,
  prettyNumber,
  prettyCurrency,
  prettyUnit,
  formatDate,
  toKebabCase,
  formatNumber,
  randomString,
  generateSlug,
  generateRandomEmail,
  nanoid,
  convertToCsv,
  changeFormat,
  truncate,
  get2FirstLettersFromString,
  summarizeItems,
  generateSequence,
  decodeUrlText,
  subtractDays,
  stringToDate,
  dateToString,
  splitAndReplace,
  getDomainFromEmail,
  isValidString,
  isValidEmail,
  isValidUrl,
  isValidDate,
  generateTestEmail,
  getCurrencySymbol,
  deepMerge,
};

export { currencyTable };
