import { noChange, type AttributePart } from 'lit';
import { Directive, PartType, directive, type PartInfo } from 'lit/directive.js';

/**
 * `style=${styleProps({...})}`: sets inline style properties through the CSSOM only. The page
 * runs under a Content-Security-Policy without 'unsafe-inline', which blocks style attributes
 * written as text (and Lit's styleMap writes its first render as text); the CSSOM is allowed.
 * Names are CSS property names ("background-color", "--c"); values are CSS values.
 */
class StyleProps extends Directive {
  private previous: readonly string[] = [];

  constructor(info: PartInfo) {
    super(info);
    if (info.type !== PartType.ATTRIBUTE || info.name !== 'style') {
      throw new Error('styleProps belongs in a style attribute');
    }
  }

  render(_props: Readonly<Record<string, string>>) {
    return noChange;
  }

  override update(part: AttributePart, [props]: [Readonly<Record<string, string>>]) {
    const style = part.element.style;
    for (const name of this.previous) if (!(name in props)) style.removeProperty(name);
    for (const [name, value] of Object.entries(props)) style.setProperty(name, value);
    this.previous = Object.keys(props);
    return noChange;
  }
}

export const styleProps = directive(StyleProps);
