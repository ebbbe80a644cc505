// The kit Connect operation (start-up, Button1, and every change of the encoder family).
#pragma once

namespace enc {

struct Station;

void ConnectKit(Station& st);
// Attaches Button1 to ConnectKit.
void WireKitHandlers(Station& st);

}  // namespace enc
