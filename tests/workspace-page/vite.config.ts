import { injectedPageConfig } from "../injected-page.config.ts";

// The workspace on a seeded store, injected into the real host's window.
export default injectedPageConfig("workspace-page", "WorkspacePage");
