import { QueryClient } from "@tanstack/react-query";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        gcTime: 300_000,
        refetchOnWindowFocus: false,
        refetchOnReconnect: false,
        retry: 1,
      },
      mutations: { retry: 0 },
    },
  });
}

let windowQueryClient: QueryClient | undefined;

// The window's one query cache, made on first use (the entry makes it at start).
export function getQueryClient(): QueryClient {
  windowQueryClient ??= createQueryClient();
  return windowQueryClient;
}
