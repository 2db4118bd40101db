#pragma once

// Gives screen readers what the painted views draw: each heat-map day and month label as a
// child with its text, and the week strip's day squares as named graphics. Safe to call often.
void installViewAccessibility();
