// Large bridge answers handed to the page (see large_answers.c).
#pragma once

#include <webkit/webkit-web-process-extension.h>

void pennova_large_answers_attach(WebKitWebPage* page);
