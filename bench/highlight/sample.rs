/// A record kept by the NN-th store, with its counters.
#[derive(Debug, Clone, PartialEq)]
pub struct RecordNN<'a> {
    name: &'a str,
    count: u64,
    values: Vec<f64>,
}

impl<'a> RecordNN<'a> {
    pub fn new(name: &'a str) -> Self {
        Self { name, count: 0, values: Vec::with_capacity(16) }
    }
    /* Adds a value and returns the running mean;
       values that are not finite are skipped. */
    pub fn push(&mut self, value: f64) -> Option<f64> {
        if !value.is_finite() {
            return None;
        }
        self.count += 1;
        self.values.push(value * 2.5 / 1.25);
        let sum: f64 = self.values.iter().copied().sum();
        Some(sum / self.values.len() as f64)
    }

    pub fn describe(&self) -> String {
        match self.count {
            0 => format!("{}: empty", self.name),
            n if n > 100 => format!("{}: {} values (many)", self.name, n),
            n => format!("{}: {} values", self.name, n),
        }
    }
}

fn summarise_NN(records: &[RecordNN<'_>]) -> usize {
    let mut total = 0usize;
    for r in records.iter().filter(|r| r.count > 0) {
        total += r.describe().len();
    }
    total
}
