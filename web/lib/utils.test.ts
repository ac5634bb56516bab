// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currencyTable } from "./currency-table";
import { utils } from "./utils";

describe("prettyDate", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 0, 14, 15, 0, 0)); // Wednesday 14 January 2026, 15:00
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    [new Date(2026, 0, 14, 14, 59, 40), "1m ago"],
    [new Date(2026, 0, 14, 14, 0), "60m ago"],
    [new Date(2026, 0, 14, 13, 59), "1h ago"],
    [new Date(2026, 0, 14, 2, 30), "12h ago"],
    [new Date(2026, 0, 14, 1, 30), "Today 1:30 AM"],
    [new Date(2026, 0, 15, 9, 0), "Tomorrow 9:00 AM"],
    [new Date(2026, 0, 13, 8, 5), "Yesterday 8:05 AM"],
    [new Date(2026, 0, 11, 20, 15), "Sunday 8:15 PM"],
    [new Date(2026, 0, 10, 12, 0), "Jan 10th 12:00 PM"],
    [new Date(2025, 11, 20, 0, 7), "Dec 20, 2025 12:07 AM"],
    [new Date(2026, 0, 14, 15, 30), "In 30m"],
    [new Date(2026, 0, 14, 15, 0, 0), "Today 3:00 PM"],
  ])("with the relative form within 12 hours: %s gives %s", (date, expected) => {
    expect(utils.prettyDate(date, true, { relativeWithinHours: 12 })).toBe(expected);
  });

  it.each([
    [new Date(2026, 0, 14, 9, 0).toISOString(), "Today"],
    [new Date(2026, 0, 13, 9, 0).toISOString(), "Yesterday"],
    [new Date(2026, 0, 12, 9, 0).toISOString(), "Monday"],
    [new Date(2026, 0, 10, 9, 0).toISOString(), "Jan 10th"],
    [new Date(2026, 1, 22).toISOString(), "Feb 22nd"],
    [new Date(2026, 2, 3).toISOString(), "Mar 3rd"],
    [new Date(2026, 3, 11).toISOString(), "Apr 11th"],
    [new Date(2026, 4, 21).toISOString(), "May 21st"],
    ["not a date", "Invalid date"],
  ])("without the time: %s gives %s", (text, expected) => {
    expect(utils.prettyDate(text)).toBe(expected);
  });

  it("answers Invalid date for a value that is neither text nor date", () => {
    expect(utils.prettyDate(42 as unknown as string)).toBe("Invalid date");
  });
});

describe("prettyFileSize", () => {
  it.each([
    [0, "0 bytes"],
    [1, "1 byte"],
    [1023, "1023 bytes"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [1048575, "1024 KB"],
    [1048576, "1 MB"],
    [1.25 * 1024 ** 3, "1.25 GB"],
    [3 * 1024 ** 4, "3 TB"],
    [-1, "0 bytes"],
    [undefined, "0 bytes"],
    [Number.NaN, "0 bytes"],
  ])("%s bytes gives %s", (size, expected) => {
    expect(utils.prettyFileSize(size)).toBe(expected);
  });

  it("honours decimals, compact and fallback", () => {
    expect(utils.prettyFileSize(1024, { compact: false })).toBe("1.0 KB");
    expect(utils.prettyFileSize(1.005 * 1024 ** 2, { decimals: 2 })).toBe("1.01 MB");
    expect(utils.prettyFileSize(null, { fallback: "-" })).toBe("-");
  });
});

describe("prettyText", () => {
  it.each([
    ["snake_case_name", {}, "Snake case name"],
    ["someValue", {}, "Some Value"],
    ["HTMLParser", {}, "HTML Parser"],
    ["plaintext", {}, "Plaintext"],
    ["yaml", {}, "Yaml"],
    ["USER_ID", { titleCase: true }, "USER ID"],
    ["hello-world", { titleCase: true }, "Hello World"],
    ["hello-world", { titleCase: true, acronymPreservation: false }, "Hello World"],
    ["USER_ID", { titleCase: true, acronymPreservation: false }, "User Id"],
    ["  spaced   out ", {}, "Spaced out"],
    ["keep_case", { sentenceCase: false }, "keep case"],
    ["", {}, ""],
    ["___", {}, ""],
  ])("%j with %j gives %j", (text, options, expected) => {
    expect(utils.prettyText(text, options)).toBe(expected);
  });
});

describe("prettyTimeStamp", () => {
  afterEach(() => vi.useRealTimers());
  it.each([
    [new Date(2026, 0, 5, 15, 7), "mon-05-jan-2026-03-07PM"],
    [new Date(2026, 0, 5, 0, 5), "mon-05-jan-2026-12-05AM"],
    [new Date(2026, 0, 5, 12, 0), "mon-05-jan-2026-12-00PM"],
  ])("at %s gives %s", (now, expected) => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    expect(utils.prettyTimeStamp()).toBe(expected);
  });
});

describe("currencyTable", () => {
  const ORDER =
    "USD EUR CAD GBP AUD INR MXN JPY DKK CHF ALL DZD ANG ARS AMD AWG AZN BSD BHD BDT BBD BZD BMD BOB BAM BWP BRL BND MMK KHR CVE KYD XOF XAF XPF CLP COP KMF CRC HRK CZK DJF DOP XCD EGP SVC EEK ETB FKP FJD GMD GEL GHS GIP GTQ GNF GYD HTG HNL HKD HUF ISK IDR JMD JOD KZT KES KWD AOA KGS LAK LVL LBP LYD LTL MOP MGA MWK MYR MVR MRO MUR MDL MNT MAD MZN NAD NPR BYN BGN PGK ILS PLN RON TWD TRY NZD NIO NGN NOK PKR PAB PYG PEN UYU PHP QAR OMR RUB RWF WST STD SAR RSD SCR SLL SGD SBD SOS TJS ZAR KRW LKR SHP SRD SZL SEK TZS THB TOP TTD TND TMT AED UGX UAH UZS VUV VEF VND YER CNY ZMW".split(
      " ",
    );

  it("holds 143 currencies in the settings order", () => {
    expect(currencyTable).toHaveLength(143);
    expect(currencyTable.map((c) => c.iso_4217_3)).toEqual(ORDER);
    expect(currencyTable[0].name).toBe("US Dollars");
    expect(currencyTable.at(-1)?.name).toBe("Zambia Kwacha");
  });

  it("sorts everything after the first ten by name without regard to case", () => {
    const names = currencyTable.slice(10).map((c) => c.name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b, "en", { sensitivity: "base" })));
  });

  it("carries the minor units of each currency", () => {
    const byDecimals = (n: number) => currencyTable.filter((c) => c.number_decimals === n).map((c) => c.iso_4217_3);
    expect(byDecimals(0).sort()).toEqual(
      "JPY CVE XOF XAF XPF CLP KMF DJF GNF HUF ISK IDR TWD PYG RUB RWF KRW UGX VUV VND".split(" ").sort(),
    );
    expect(byDecimals(3).sort()).toEqual("BHD JOD KWD LYD OMR TND".split(" ").sort());
    expect(byDecimals(1)).toEqual(["MRO"]);
    expect(byDecimals(2)).toHaveLength(116);
  });

  it("gives own symbols to twenty currencies and the code to the rest", () => {
    const own = currencyTable.filter((c) => c.symbols.primary !== c.iso_4217_3);
    expect(own).toHaveLength(20);
    expect(currencyTable.find((c) => c.iso_4217_3 === "XAF")?.symbols).toEqual({ primary: "FCFA" });
    expect(currencyTable.find((c) => c.iso_4217_3 === "CNY")?.symbols).toEqual({ primary: "CN¥", narrow: "¥" });
    expect(new Set(currencyTable.map((c) => c.iso_4217_3)).size).toBe(143);
  });

  // The local sign of each currency whose primary symbol is its code; the other 51 such currencies have none.
  const LOCAL_SIGNS =
    "DKK kr ARS $ BSD $ BDT ৳ BBD $ BZD $ BMD $ BOB Bs BAM KM BWP P BND $ MMK K KHR ៛ KYD $ CLP $ COP $ KMF CF CRC ₡ HRK kn CZK Kč DOP $ EGP E£ FKP £ FJD $ GEL ₾ GIP £ GTQ Q GNF FG GYD $ HNL L HUF Ft ISK kr IDR Rp JMD $ KZT ₸ AOA Kz LAK ₭ LVL Ls LBP L£ LTL Lt MGA Ar MYR RM MUR Rs MNT ₮ NAD $ NPR Rs BYN р. PLN zł RON lei TRY ₺ NIO C$ NGN ₦ NOK kr PKR Rs PYG ₲ UYU $ PHP ₱ RUB ₽ RWF RF SGD $ SBD $ ZAR R LKR Rs SHP £ SRD $ SEK kr THB ฿ TOP T$ TTD $ UAH ₴ VEF Bs ZMW ZK";

  it("gives a narrow symbol to 72 of the currencies named by their code and none to 51", () => {
    const words = LOCAL_SIGNS.split(" ");
    const expected = new Map(Array.from({ length: words.length / 2 }, (_, i) => [words[2 * i], words[2 * i + 1]] as const));
    const byCode = currencyTable.filter((c) => c.symbols.primary === c.iso_4217_3);
    const narrow = new Map(byCode.filter((c) => c.symbols.narrow !== undefined).map((c) => [c.iso_4217_3, c.symbols.narrow]));
    expect(expected.size).toBe(72);
    expect(narrow).toEqual(expected);
    expect(byCode.length - narrow.size).toBe(51);
    expect(currencyTable.filter((c) => c.symbols.narrow === undefined)).toHaveLength(54);
  });

  it.each(["AMD", "AZN", "GHS", "KGS"])("has no narrow symbol for %s", (code) => {
    expect(currencyTable.find((c) => c.iso_4217_3 === code)?.symbols).toEqual({ primary: code });
  });
});

describe("members without callers", () => {
  it.each([
    [() => utils.isCurrentPath("/a/b/?x=1#h", "/a/b"), true],
    [() => utils.isPartOfCurrentPath("/", "/"), true],
    [() => utils.isPartOfCurrentPath("/a", "/"), false],
    [() => utils.isPartOfCurrentPath("/notes/1", "/notes"), true],
    [() => utils.isPartOfCurrentPath("/notesx", "/notes"), false],
    [() => utils.generateExcerpt("<p>Hello   <b>world</b></p><br"), "Hello world"],
    [() => utils.toKebabCase("  Hello World! "), "hello-world"],
    [() => utils.generateSlug(" Crème Brûlée & Co "), "creme-brulee-co"],
    [() => utils.changeFormat("hello_big-world"), "Hello big world"],
    [() => utils.truncate("abcdef", 3), "abc..."],
    [() => utils.get2FirstLettersFromString("  Ada Lovelace King"), "AL"],
    [() => utils.get2FirstLettersFromString("   "), false],
    [() => utils.summarizeItems([{ n: "a" }, { n: "b" }, { n: "c" }], "n", 1), "a + 2 other items"],
    [() => utils.summarizeItems([], "n" as never), "No items"],
    [() => utils.splitAndReplace({ path: "a/b/c", updates: { 1: "x", 7: "y" } }), "a/x/c"],
    [() => utils.getDomainFromEmail("a@b.co"), "b.co"],
    [() => utils.isValidEmail(""), false],
    [() => utils.isValidUrl("https://pennova.app"), true],
    [() => utils.isValidDate("2026-01-14T15:00:00.000Z"), true],
    [() => utils.getCurrencySymbol("sek"), "kr"],
    [() => utils.getCurrencySymbol("XYZ"), "$"],
    [() => utils.prettyCurrency(1234.5, { currency: "USD" }), "$1,234.50"],
    [() => utils.prettyCurrency({ value: 150, fromCents: true, locale: "en-US", currency: "JPY" }), "¥2"],
    [() => utils.prettyNumber(null), "0"],
    [() => utils.formatDate(new Date(2026, 0, 5, 7, 8, 9), "commonWithTime", "|"), "05|January|2026|07|08|09"],
    [
      () => utils.deepMerge<Record<string, unknown>>({ a: { b: 1, c: [1, 2] } }, { a: { c: [3], d: undefined } }),
      { a: { b: 1, c: [3, 2] } },
    ],
  ])("case %#", (run, expected) => {
    expect(run()).toEqual(expected);
  });

  it("throws the documented errors", () => {
    expect(() => utils.randomString(3)).toThrow("size must be even");
    expect(utils.randomString(8)).toMatch(/^[0-9a-f]{8}$/);
    expect(utils.nanoid()).toMatch(/^[A-Za-z0-9_-]{10}$/);
    expect(() => utils.getDomainFromEmail("nope")).toThrow("Invalid email address");
    expect(() => utils.convertToCsv({ data: [{ a: 1 }], schema: (r) => r, headers: ["b"] })).toThrow(
      "Row 0 schema keys differ from headers. Expected [b], got [a].",
    );
    expect(
      utils.convertToCsv({
        data: [
          { a: 'x"y', b: null },
          { a: "p,q", b: 2 },
        ],
        schema: (r) => r,
      }),
    ).toBe('a,b\n"x""y",\n"p,q",2');
  });
});
