// The utility hub's plain operations as an interpreted game-logic module sees them, on "Utils":
// _GMoneyFormatDouble, VersionValue, GetCardSpriteValue, GetCardSpritePath and UnRegisterAll (the
// delayed call is with the routines). Arguments out of their C++ range are refused, naming the call.
// Thread rule: main thread only. Lifetime: Register() adds a binder applied to every interpreter.
#pragma once

class UtilsHelpersLuaBindings {
public:
    static void Register();
};
