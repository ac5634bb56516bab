export const routes = {
  Home: "/",
  Focused: "/focused",
  ChatTest: "/focused/a3e51578-c35a-4ea2-8f32-76477c499aec",
  ChatUi: "/test",
  Auth: "/auth",
  Onboarding: "/onboarding",
  Contact: "https://pennova.app/contact",
} as const;

export type RouteKey = keyof typeof routes;
