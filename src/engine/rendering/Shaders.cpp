/*
 * Holds the GLSL source text of the built-in shader programs as raw string constants. The vertex
 * sources transform a_position by a matrix from the built-in uniform block and pass colour,
 * texture coordinates or lighting data on through varyings. The fragment sources combine those
 * with CC_Texture0 and uniforms such as u_color or u_textColor. A vertex and a fragment source
 * only link when the varyings they share agree in name and type: v_fragmentColor/v_texCoord pair
 * the 2D sources, v_color/v_texcoord the length sources, and TextureCoordOut, v_normal and the
 * light-direction arrays the 3D sources.
 */
#include "engine/rendering/Shaders.h"

namespace calyx::shaders {

// ---- vertex sources ----

const char* const positionTextureColorVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Same as positionTextureColorVert except that a_position is multiplied by CC_PMatrix alone.
// Positions must therefore already include any model-view transform; untransformed positions are
// drawn as if the model-view matrix were identity.
const char* const positionTextureColorNoMVPVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = CC_PMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

// Untextured variant carrying only position and per-vertex colour, read by positionColorFrag
// through v_fragmentColor. On GL ES the varying is lowp here and must be declared the same way on
// the fragment side.
const char* const positionColorVert = R"(
attribute vec4 a_position;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

// Texture-only variant with no colour varying, suited to fragment sources that read only
// v_texCoord, such as positionTextureFrag and positionTextureUColorFrag.
const char* const positionTextureVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

// Gives the whole draw one colour: u_color is copied into v_fragmentColor for every vertex.
// gl_PointSize from u_pointSize only has an effect when points are drawn.
const char* const positionUColorVert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = CC_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

// Premultiplies the colour by its alpha, so a_color (1, 0.5, 0, 0.5) becomes v_color (0.5, 0.25,
// 0, 0.5). The attribute and varying are spelt a_texcoord/v_texcoord in lower case, and that
// spelling must match the length fragment sources and the attribute binding.
const char* const positionLengthTextureColorVert = R"(
#ifdef GL_ES
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;

varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;

varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = CC_MVPMatrix * a_position;
}
)";

// Unlit 3D vertex shader that flips the vertical texture coordinate before handing it to the 3D
// fragment sources through TextureCoordOut. For example, y 0.25 becomes 0.75.
const char* const positionTexture3DVert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;

void main(void)
{
    gl_Position = CC_MVPMatrix * a_position;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Linear-blend skinning. u_matrixPalette stores each joint as three vec4 rows, so joint j occupies
// entries 3j to 3j+2, and blend indices must stay below 60. skinningRows always applies the first
// weight, then adds each later weight only while the previous ones were positive; a zero in slot 1
// skips slots 2 and 3 whatever they hold. For example, weights (0.75, 0.25, 0, 0) give 0.75 times
// joint A's rows plus 0.25 times joint B's. Each skinned coordinate is dot(position, row) with w
// forced to 1.
const char* const skinPositionTexture3DVert = R"(
const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;

void skinningRows(out vec4 row1, out vec4 row2, out vec4 row3)
{
    float blendWeight = a_blendWeight[0];
    int matrixIndex = int(a_blendIndex[0]) * 3;
    row1 = u_matrixPalette[matrixIndex] * blendWeight;
    row2 = u_matrixPalette[matrixIndex + 1] * blendWeight;
    row3 = u_matrixPalette[matrixIndex + 2] * blendWeight;

    blendWeight = a_blendWeight[1];
    if (blendWeight > 0.0) {
        matrixIndex = int(a_blendIndex[1]) * 3;
        row1 += u_matrixPalette[matrixIndex] * blendWeight;
        row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
        row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

        blendWeight = a_blendWeight[2];
        if (blendWeight > 0.0) {
            matrixIndex = int(a_blendIndex[2]) * 3;
            row1 += u_matrixPalette[matrixIndex] * blendWeight;
            row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
            row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

            blendWeight = a_blendWeight[3];
            if (blendWeight > 0.0) {
                matrixIndex = int(a_blendIndex[3]) * 3;
                row1 += u_matrixPalette[matrixIndex] * blendWeight;
                row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
                row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;
            }
        }
    }
}

attribute vec3 a_position;
attribute vec2 a_texCoord;

varying vec2 TextureCoordOut;

void main()
{
    vec4 row1;
    vec4 row2;
    vec4 row3;
    skinningRows(row1, row2, row3);
    vec4 position = vec4(a_position, 1.0);
    vec4 skinned = vec4(dot(position, row1), dot(position, row2), dot(position, row3), 1.0);

    gl_Position = CC_MVPMatrix * skinned;
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
}
)";

// Lit 3D vertex shader. The position goes to eye space with CC_MVMatrix first so that
// lightDirections can subtract it from the point and spot light positions, which are taken in that
// same space; CC_PMatrix is applied afterwards. The normal varying and the direction arrays exist
// only when the matching MAX_*_NUM count is positive. Directions are left unnormalised so the
// fragment side can use their length for range attenuation.
const char* const positionNormalTexture3DVert = R"(
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif

attribute vec2 a_texCoord;
attribute vec3 a_normal;

varying vec2 TextureCoordOut;

void lightDirections(vec4 ePosition)
{
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - ePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
#endif
}

attribute vec4 a_position;

void main(void)
{
    vec4 ePosition = CC_MVMatrix * a_position;
    lightDirections(ePosition);
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
    v_normal = CC_NormalMatrix * a_normal;
#endif
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = CC_PMatrix * ePosition;
}
)";

// Joins the skinning of skinPositionTexture3DVert with the lighting outputs of
// positionNormalTexture3DVert. The normal is skinned with w 0, so each palette row's fourth
// component (translation) drops out before CC_NormalMatrix is applied. Eye-space position comes
// from the skinned position, so the light directions follow the deformed mesh.
const char* const skinPositionNormalTexture3DVert = R"(
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourcePosition[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourcePosition[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
varying vec3 v_normal;
#endif

attribute vec2 a_texCoord;
attribute vec3 a_normal;

varying vec2 TextureCoordOut;

void lightDirections(vec4 ePosition)
{
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i)
        v_vertexToPointLightDirection[i] = u_PointLightSourcePosition[i] - ePosition.xyz;
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i)
        v_vertexToSpotLightDirection[i] = u_SpotLightSourcePosition[i] - ePosition.xyz;
#endif
}

const int SKINNING_JOINT_COUNT = 60;
uniform vec4 u_matrixPalette[SKINNING_JOINT_COUNT * 3];

attribute vec4 a_blendWeight;
attribute vec4 a_blendIndex;

void skinningRows(out vec4 row1, out vec4 row2, out vec4 row3)
{
    float blendWeight = a_blendWeight[0];
    int matrixIndex = int(a_blendIndex[0]) * 3;
    row1 = u_matrixPalette[matrixIndex] * blendWeight;
    row2 = u_matrixPalette[matrixIndex + 1] * blendWeight;
    row3 = u_matrixPalette[matrixIndex + 2] * blendWeight;

    blendWeight = a_blendWeight[1];
    if (blendWeight > 0.0) {
        matrixIndex = int(a_blendIndex[1]) * 3;
        row1 += u_matrixPalette[matrixIndex] * blendWeight;
        row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
        row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

        blendWeight = a_blendWeight[2];
        if (blendWeight > 0.0) {
            matrixIndex = int(a_blendIndex[2]) * 3;
            row1 += u_matrixPalette[matrixIndex] * blendWeight;
            row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
            row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;

            blendWeight = a_blendWeight[3];
            if (blendWeight > 0.0) {
                matrixIndex = int(a_blendIndex[3]) * 3;
                row1 += u_matrixPalette[matrixIndex] * blendWeight;
                row2 += u_matrixPalette[matrixIndex + 1] * blendWeight;
                row3 += u_matrixPalette[matrixIndex + 2] * blendWeight;
            }
        }
    }
}

attribute vec3 a_position;

void main()
{
    vec4 row1;
    vec4 row2;
    vec4 row3;
    skinningRows(row1, row2, row3);
    vec4 position = vec4(a_position, 1.0);
    vec4 skinned = vec4(dot(position, row1), dot(position, row2), dot(position, row3), 1.0);
    vec4 normal = vec4(a_normal, 0.0);
    vec3 skinnedNormal = vec3(dot(normal, row1), dot(normal, row2), dot(normal, row3));

    vec4 ePosition = CC_MVMatrix * skinned;
    lightDirections(ePosition);
#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
    v_normal = CC_NormalMatrix * skinnedNormal;
#endif
    TextureCoordOut = a_texCoord;
    TextureCoordOut.y = 1.0 - TextureCoordOut.y;
    gl_Position = CC_PMatrix * ePosition;
}
)";

// ---- fragment sources ----

const char* const positionColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

// Outputs the texel unchanged. On GL ES the default float precision is lowp, while v_texCoord
// stays mediump to match the vertex declarations.
const char* const positionTextureFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif

void main()
{
    gl_FragColor = texture2D(CC_Texture0, v_texCoord);
}
)";

// Tints the texel component-wise by the interpolated vertex colour. A vertex colour of (1, 1, 1,
// 1) leaves the texture as it is, and (1, 1, 1, 0.5) halves its alpha.
const char* const positionTextureColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(CC_Texture0, v_texCoord);
}
)";

// Tests the texel's own alpha before tinting, so the vertex alpha plays no part in the test. With
// CC_alpha_value 0.5, a texel alpha of exactly 0.5 is discarded and 0.51 is kept; discarded
// fragments write nothing.
const char* const positionTextureColorAlphaTestFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

uniform float CC_alpha_value;

void main()
{
    vec4 texColor = texture2D(CC_Texture0, v_texCoord);
    if (texColor.a <= CC_alpha_value)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

// Tints with the single uniform u_color instead of a per-vertex colour, and reads only v_texCoord.
const char* const positionTextureUColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

uniform vec4 u_color;

#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif

void main()
{
    gl_FragColor = texture2D(CC_Texture0, v_texCoord) * u_color;
}
)";

// Takes colour from the vertex alone and only alpha from the texture, multiplied into the vertex
// alpha. For example, vertex alpha 0.8 with texel alpha 0.5 gives 0.4.
const char* const positionTextureA8ColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(CC_Texture0, v_texCoord).a);
}
)";

// Draws a hard-edged disc: step(0.0, 1.0 - length(v_texcoord)) is 1 where the coordinate lies
// within distance 1 of the origin and 0 beyond. If the coordinates span -1..1, the corners outside
// the unit circle become v_color times 0. The colour arrives already premultiplied from
// positionLengthTextureColorVert.
const char* const positionLengthTextureColorFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
}
)";

// Same disc, but fragments with alpha at or below CC_alpha_value are discarded. Outside the circle
// alpha is 0, so any non-negative threshold removes those fragments instead of writing transparent
// ones.
const char* const positionLengthTextureColorAlphaTestFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

uniform float CC_alpha_value;

void main()
{
    vec4 color = v_color * step(0.0, 1.0 - length(v_texcoord));
    if (color.a <= CC_alpha_value)
        discard;
    gl_FragColor = color;
}
)";

// Reads a distance value from the texture alpha, with 0.5 at the glyph edge. smoothstep over
// 0.46..0.54 gives a soft edge: dist 0.5 gives alpha 0.5, 0.54 and above give 1, and 0.46 and
// below give 0. The result is then scaled by u_textColor.a, and the fixed width 0.04 sets edge
// softness in distance units.
const char* const labelDistanceFieldNormalFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(CC_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist) * u_textColor.a;
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, alpha);
}
)";

const char* const labelDistanceFieldGlowFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    float dist = texture2D(CC_Texture0, v_texCoord).a;
    float width = 0.04;
    float alpha = smoothstep(0.5 - width, 0.5 + width, dist);
    float mu = smoothstep(0.5, 1.0, sqrt(dist));
    vec4 color = u_effectColor * (1.0 - alpha) + u_textColor * alpha;
    gl_FragColor = v_fragmentColor * vec4(color.rgb, max(alpha, mu) * color.a);
}
)";

// Plain coverage glyphs: the texture alpha scales u_textColor.a as it is, with no edge ramp, and
// the result is tinted by the vertex colour.
const char* const labelNormalFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

uniform vec4 u_textColor;

void main()
{
    gl_FragColor = v_fragmentColor * vec4(u_textColor.rgb, u_textColor.a * texture2D(CC_Texture0, v_texCoord).a);
}
)";

// Reads outline coverage from the red channel and fill coverage from alpha. Fragments whose red is
// zero are discarded, so the texture needs non-zero red wherever text should show, fill included.
// Colour moves from u_effectColor to u_textColor as fill alpha rises, and alpha is the larger of
// the two coverages. For example, red 1 with alpha 0 gives pure effect colour at the effect's full
// alpha.
const char* const labelOutlineFrag = R"(
#ifdef GL_ES
precision lowp float;
#endif

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

uniform vec4 u_effectColor;
uniform vec4 u_textColor;

void main()
{
    vec4 texel = texture2D(CC_Texture0, v_texCoord);
    float fontAlpha = texel.a;
    float outlineAlpha = texel.r;
    if (outlineAlpha > 0.0) {
        vec4 color = u_textColor * fontAlpha + u_effectColor * (1.0 - fontAlpha);
        gl_FragColor = v_fragmentColor * vec4(color.rgb, max(fontAlpha, outlineAlpha) * color.a);
    } else {
        discard;
    }
}
)";

// Flat colour for 3D meshes: u_color is the whole output and no varyings are read.
const char* const colorFrag3D = R"(
uniform vec4 u_color;

void main(void)
{
    gl_FragColor = u_color;
}
)";

// Texture modulated by u_color, sampled at TextureCoordOut, which the 3D vertex sources have
// already flipped vertically. There is no float precision statement here, so on GL ES the source
// depends on the prepended precision line.
const char* const colorTextureFrag3D = R"(
#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif
uniform vec4 u_color;

void main(void)
{
    gl_FragColor = texture2D(CC_Texture0, TextureCoordOut) * u_color;
}
)";

// Diffuse-lit flat colour. combinedLight starts from the ambient colour and adds, for each light,
// its colour times max(N·L, 0) times attenuation. Point and spot lights fade as 1 - (distance ×
// rangeInverse)², clamped: rangeInverse 0.1 at distance 5 gives 0.75, and nothing reaches past
// distance 10. Spot lights also ramp from 0 at the outer-angle cosine to 1 at the inner. Alpha
// stays 1, so u_color.a passes through. With every light count zero, CALYX_ANY_LIGHT is undefined
// and even the ambient term is skipped.
const char* const colorNormalFrag3D = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;

#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#define CALYX_ANY_LIGHT 1
varying vec3 v_normal;
#endif

#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif

uniform vec4 u_color;

vec3 computeLighting(vec3 normalVector, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    float diffuse = max(dot(normalVector, lightDirection), 0.0);
    return lightColor * diffuse * attenuation;
}

vec4 combinedLight()
{
    vec4 combinedColor = vec4(u_AmbientLightSourceColor, 1.0);
#ifdef CALYX_ANY_LIGHT
    vec3 normal = normalize(v_normal);
#endif
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i) {
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i] * 2.0);
        combinedColor.xyz += computeLighting(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        combinedColor.xyz += computeLighting(
            normal, normalize(v_vertexToPointLightDirection[i]), u_PointLightSourceColor[i], attenuation);
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        vec3 vertexToSpotLightDirection = normalize(v_vertexToSpotLightDirection[i]);
        vec3 spotLightDirection = normalize(u_SpotLightSourceDirection[i] * 2.0);
        attenuation *= smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i],
            dot(spotLightDirection, -vertexToSpotLightDirection));
        combinedColor.xyz += computeLighting(normal, vertexToSpotLightDirection, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combinedColor;
}

void main(void)
{
#ifdef CALYX_ANY_LIGHT
    gl_FragColor = u_color * combinedLight();
#else
    gl_FragColor = u_color;
#endif
}
)";

// Same lighting as colorNormalFrag3D, with the texel from CC_Texture0 also multiplied in. With
// every light count zero, the output is just texel times u_color.
const char* const colorNormalTextureFrag3D = R"(
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
uniform vec3 u_DirLightSourceColor[MAX_DIRECTIONAL_LIGHT_NUM];
uniform vec3 u_DirLightSourceDirection[MAX_DIRECTIONAL_LIGHT_NUM];
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
uniform vec3 u_PointLightSourceColor[MAX_POINT_LIGHT_NUM];
uniform float u_PointLightSourceRangeInverse[MAX_POINT_LIGHT_NUM];
varying vec3 v_vertexToPointLightDirection[MAX_POINT_LIGHT_NUM];
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
uniform vec3 u_SpotLightSourceColor[MAX_SPOT_LIGHT_NUM];
uniform vec3 u_SpotLightSourceDirection[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceInnerAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceOuterAngleCos[MAX_SPOT_LIGHT_NUM];
uniform float u_SpotLightSourceRangeInverse[MAX_SPOT_LIGHT_NUM];
varying vec3 v_vertexToSpotLightDirection[MAX_SPOT_LIGHT_NUM];
#endif
uniform vec3 u_AmbientLightSourceColor;

#if ((MAX_DIRECTIONAL_LIGHT_NUM > 0) || (MAX_POINT_LIGHT_NUM > 0) || (MAX_SPOT_LIGHT_NUM > 0))
#define CALYX_ANY_LIGHT 1
varying vec3 v_normal;
#endif

#ifdef GL_ES
varying mediump vec2 TextureCoordOut;
#else
varying vec2 TextureCoordOut;
#endif

uniform vec4 u_color;

vec3 computeLighting(vec3 normalVector, vec3 lightDirection, vec3 lightColor, float attenuation)
{
    float diffuse = max(dot(normalVector, lightDirection), 0.0);
    return lightColor * diffuse * attenuation;
}

vec4 combinedLight()
{
    vec4 combinedColor = vec4(u_AmbientLightSourceColor, 1.0);
#ifdef CALYX_ANY_LIGHT
    vec3 normal = normalize(v_normal);
#endif
#if (MAX_DIRECTIONAL_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_DIRECTIONAL_LIGHT_NUM; ++i) {
        vec3 lightDirection = normalize(u_DirLightSourceDirection[i] * 2.0);
        combinedColor.xyz += computeLighting(normal, -lightDirection, u_DirLightSourceColor[i], 1.0);
    }
#endif
#if (MAX_POINT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_POINT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToPointLightDirection[i] * u_PointLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        combinedColor.xyz += computeLighting(
            normal, normalize(v_vertexToPointLightDirection[i]), u_PointLightSourceColor[i], attenuation);
    }
#endif
#if (MAX_SPOT_LIGHT_NUM > 0)
    for (int i = 0; i < MAX_SPOT_LIGHT_NUM; ++i) {
        vec3 dir = v_vertexToSpotLightDirection[i] * u_SpotLightSourceRangeInverse[i];
        float attenuation = clamp(1.0 - dot(dir, dir), 0.0, 1.0);
        vec3 vertexToSpotLightDirection = normalize(v_vertexToSpotLightDirection[i]);
        vec3 spotLightDirection = normalize(u_SpotLightSourceDirection[i] * 2.0);
        attenuation *= smoothstep(u_SpotLightSourceOuterAngleCos[i], u_SpotLightSourceInnerAngleCos[i],
            dot(spotLightDirection, -vertexToSpotLightDirection));
        combinedColor.xyz += computeLighting(normal, vertexToSpotLightDirection, u_SpotLightSourceColor[i], attenuation);
    }
#endif
    return combinedColor;
}

void main(void)
{
#ifdef CALYX_ANY_LIGHT
    gl_FragColor = texture2D(CC_Texture0, TextureCoordOut) * u_color * combinedLight();
#else
    gl_FragColor = texture2D(CC_Texture0, TextureCoordOut) * u_color;
#endif
}
)";

} // namespace calyx::shaders
