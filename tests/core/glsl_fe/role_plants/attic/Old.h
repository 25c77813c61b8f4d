// A folder that no role row ranks.
