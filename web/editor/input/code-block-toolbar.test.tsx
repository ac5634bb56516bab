import "@/ui/testing/dom";
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../editor";
import { serializeMarkdown } from "../format";
import { codeBlockLanguages } from "./code-format";
import { editorOf, installRangeLayout } from "./test-dom";

installRangeLayout();
window.scrollBy = () => undefined;

async function mount(content: string) {
  render(<Editor note={{ id: "n1", title: "T", content }} />);
  await waitFor(() => expect(screen.getByTestId("pennova-editor-content").querySelector("pre")).not.toBeNull());
  return editorOf();
}

/** Moves the pointer over the code of the `index`th code block and waits for its toolbar. */
async function hover(index = 0) {
  const code = screen.getByTestId("pennova-editor-content").querySelectorAll("pre code")[index];
  act(() => {
    code.dispatchEvent(new PointerEvent("pointermove", { bubbles: true }));
  });
  return screen.findByRole("toolbar", { name: "Code block" });
}

const FORMATTABLE = new Set(["javascript", "jsx", "typescript", "tsx", "json", "css", "scss", "html", "markdown", "yaml", "bash", "curl"]);

afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
});

describe("the code block toolbar", { timeout: 30000 }, () => {
  it.each(codeBlockLanguages.map((id) => [id, FORMATTABLE.has(id)] as const))(
    "offers formatting for a %s block: %s",
    async (language, offered) => {
      await mount(`\`\`\`${language}\nx\n\`\`\``);
      const toolbar = await hover();
      expect(toolbar.querySelector('[aria-label="Format code"]') !== null).toBe(offered);
      expect(toolbar.querySelector('[aria-label="Copy code"]')).not.toBeNull();
    },
  );

  it("lists the languages with the block's one checked and sets the one chosen", async () => {
    const editor = await mount("```json\n{}\n```");
    await hover();
    await userEvent.click(screen.getByRole("button", { name: "Code language" }));
    const items = await screen.findAllByRole("menuitemcheckbox");
    expect(items.map((item) => item.textContent)).toEqual(codeBlockLanguages.map((id) => id[0].toUpperCase() + id.slice(1)));
    expect(items.filter((item) => item.getAttribute("aria-checked") === "true").map((item) => item.textContent)).toEqual(["Json"]);
    await userEvent.click(screen.getByRole("menuitemcheckbox", { name: "Python" }));
    expect(serializeMarkdown(editor.state.doc)).toBe("```python\n{}\n```");
    expect(editor.state.selection.from).toBe(1);
  });

  it.each([
    ["JSON", '```json\n{"a":1,"list":[true,null]}\n```', '```json\n{\n  "a": 1,\n  "list": [\n    true,\n    null\n  ]\n}\n```'],
    [
      "a curl command",
      "```curl\ncurl -X POST https://api.example/items -H 'Accept: application/json' -d '{\"a\":1}'\n```",
      "```curl\ncurl -X POST \\\n  https://api.example/items -H 'Accept: application/json' \\\n  -d '{\n    \"a\": 1\n  }'\n```",
    ],
    ["unparsable TypeScript, left as it is", "```typescript\nconst = ;\n```", "```typescript\nconst = ;\n```"],
  ])("formats %s", async (_name, content, expected) => {
    const editor = await mount(content);
    await hover();
    await userEvent.click(screen.getByRole("button", { name: "Format code" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Format code" })).not.toBeDisabled());
    expect(serializeMarkdown(editor.state.doc)).toBe(expected);
  });

  it("keeps what was typed into the block while its code was being formatted", async () => {
    const editor = await mount('```json\n{"a":1}\n```');
    await hover();
    act(() => screen.getByRole("button", { name: "Format code" }).click());
    act(() => void editor.commands.insertContentAt(2, "z"));
    await waitFor(() => expect(screen.getByRole("button", { name: "Format code" })).not.toBeDisabled());
    expect(serializeMarkdown(editor.state.doc)).toBe('```json\n{z"a":1}\n```');
  });

  it.each([
    ["a block's code", "```bash\necho hi\n```", ["echo hi"]],
    ["nothing for an empty block", "```bash\n```", []],
  ])("copies %s", async (_name, content, written) => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await mount(content);
    await hover();
    await userEvent.click(screen.getByRole("button", { name: "Copy code" }));
    expect(writeText.mock.calls).toEqual(written.map((text) => [text]));
    expect(screen.getByRole("button", { name: "Copy code" }).querySelector(".lucide-check") !== null).toBe(written.length > 0);
  });
});
