// A placeholder type that the game logic names but does not use: no members, not a component.
// Thread rule: none. Lifetime: value.
#pragma once

class TextureLoader {};
