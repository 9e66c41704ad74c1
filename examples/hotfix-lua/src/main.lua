-- The sample game logic in its interpreted form: the classes it offers, by full name.
return {
    ["HotFix.Script.StartUp"] = require("HotFix.Script.StartUp"),
}
