// Entry of the Chromium run of the editor benchmark.
import { measureFormat, measureKeystroke } from "./editor-measure";

(window as unknown as { runEditorBench: () => unknown }).runEditorBench = () => {
  const host = document.createElement("div");
  document.body.append(host);
  return { format: measureFormat(), keystroke: measureKeystroke(host) };
};
