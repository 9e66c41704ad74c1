# Grey-out for disabled widgets: the picture's luminance times the colour.
shader "UI/Gray"
property _Color color 1 1 1 1
property _MainTex texture white
stage vertex
attribute vec4 a_position;
attribute vec2 a_uv;
attribute vec4 a_color;
varying vec2 v_uv;
varying vec4 v_color;
uniform mat4 u_mvp;
void main() { v_uv = a_uv; v_color = a_color; gl_Position = u_mvp * a_position; }
stage fragment
precision mediump float;
varying vec2 v_uv;
varying vec4 v_color;
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() {
    vec4 c = texture2D(_MainTex, v_uv) * v_color;
    float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
    gl_FragColor = vec4(vec3(y), c.a) * _Color;
}
