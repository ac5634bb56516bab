import { injectedPageConfig } from "../injected-page.config.ts";

// The note editor alone, injected into the real host's window.
export default injectedPageConfig("editor-page", "EditorPage");
