// @vitest-environment node
import { describe, expect, it } from "vitest";
import { codeBlockLanguages, formatCodeBlock, formatShellCommand, formatterParserFor } from "./code-format";

describe("formatter modes", () => {
  it("offers 17 languages, formatting only the twelve with a formatter", () => {
    expect(codeBlockLanguages).toHaveLength(17);
    const formattable = codeBlockLanguages.filter((language) => formatterParserFor(language) !== null);
    expect(formattable).toEqual([
      "javascript",
      "typescript",
      "tsx",
      "jsx",
      "json",
      "css",
      "scss",
      "html",
      "bash",
      "markdown",
      "yaml",
      "curl",
    ]);
    expect(formatterParserFor(null)).toBeNull();
    expect(formatterParserFor("ts")).toBe("typescript");
  });
});

describe("formatCodeBlock", () => {
  it.each([
    ["javascript", "const a={b:1}\n", "const a = { b: 1 };"],
    ["jsx", "const x=<a  href='y'>t</a>", 'const x = <a href="y">t</a>;'],
    ["typescript", "let a:number=1", "let a: number = 1;"],
    ["tsx", "const f=(p:{a:string})=><b>{p.a}</b>", "const f = (p: { a: string }) => <b>{p.a}</b>;"],
    ["json", '{"a":[1,2],"b":{}}', '{\n  "a": [\n    1,\n    2\n  ],\n  "b": {}\n}'],
    ["css", "a{color:red}", "a {\n  color: red;\n}"],
    ["scss", "a{&:hover{color:red}}", "a {\n  &:hover {\n    color: red;\n  }\n}"],
    ["html", "<ul><li>a</li></ul>", "<ul>\n  <li>a</li>\n</ul>"],
    ["yaml", "a:   1\nb:\n    - x", "a: 1\nb:\n  - x"],
    ["markdown", "*   a\n*   b", "- a\n- b"],
  ])("%s", async (language, code, expected) => {
    expect(await formatCodeBlock(code, language)).toBe(expected);
  });

  it.each(["plaintext", "python", "go", "rust", "sql", "", null])("gives nothing for %s", async (language) => {
    expect(await formatCodeBlock("x  =  1", language)).toBeNull();
  });

  it("rejects code the formatter cannot parse", async () => {
    await expect(formatCodeBlock("const = ;", "javascript")).rejects.toThrow();
  });
});

describe("formatShellCommand", () => {
  it("lays out a curl command with a JSON body", () => {
    const code = `curl -X POST https://api.e.com/v1/items -H "Content-Type: application/json" -d '{"name":"a","tags":["x"]}'`;
    expect(formatShellCommand(code, "bash")).toBe(
      [
        "curl -X POST \\",
        '  https://api.e.com/v1/items -H "Content-Type: application/json" \\',
        "  -d '{",
        '    "name": "a",',
        '    "tags": [',
        '      "x"',
        "    ]",
        "  }'",
      ].join("\n"),
    );
  });

  it.each([
    ["continuation lines joined into one", "curl \\\n  https://e.com \\\n  --compressed", "curl", "curl https://e.com --compressed"],
    ["unclosed quote stays the joined line", "curl -H 'a: b \\\n  https://e.com", "curl", "curl -H 'a: b https://e.com"],
    ["flag=value data with a single quote in JSON", `curl --data={"a":"it's"}`, "curl", "curl --data '{\n    \"a\": \"it'\\''s\"\n  }'"],
    ["body that is not JSON stays as written", "curl -d 'a=1' https://e.com", "curl", "curl -d 'a=1' \\\n  https://e.com"],
    ["dollar-quoted body", 'curl -d $\'{"a":"x\\\\ny"}\'', "curl", 'curl -d \'{\n    "a": "x\\ny"\n  }\''],
    ["separate commands are not joined", "cd src\nmake all", "bash", "cd src\nmake all"],
    ["blank code", "  \n ", "bash", ""],
  ])("%s", (_name, code, language, expected) => {
    expect(formatShellCommand(code, language)).toBe(expected);
  });
});
